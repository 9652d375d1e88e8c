Highcharts.chart('container', {
    chart: { type: 'pie', height: %1 },
    tooltip: { pointFormat: '{point.y} %' },
    plotOptions: { pie: { dataLabels: { enabled: true, format: '{point.name}: {point.y} %' } } },
    series: [
        { name: 'Получено патентов', data: [%2] }
    ]
});
