Highcharts.chart('container', {
    chart: { type: 'column', height: %1 },
    xAxis: { categories: [%2] },
    yAxis: { title: { text: 'Количество РИД' }, allowDecimals: false },
    series: [
        { name: 'РИД получено', data: [%3] },
        { name: 'РИД поставлено на баланс', data: [%4] }
    ]
});
