Highcharts.chart('container', {
    chart: { height: %1 },
    xAxis: { categories: [%2] },
    yAxis: { title: { text: 'Количество контрактов' }, allowDecimals: false },
    series: [
        { type: 'column', name: 'Заключено контрактов', data: [%3] },
        { type: 'column', name: 'Начато работ по контрактам', data: [%4] },
        { type: 'column', name: 'Завершено контрактов', data: [%5] },
        { type: 'line', name: 'Контрактов в работе', data: [%6] }
    ]
});
